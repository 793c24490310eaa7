// Reads back the chunk tree of a RIFF file for the tests, independently of the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/fspath.h"

struct riff_node {
  std::string id;         // chunk id, or "LIST"/"RIFF"
  std::string list_type;  // for lists
  uint32_t offset = 0;    // position of the id
  uint32_t size = 0;      // the size field
  int depth = 0;
};

// Walks every chunk, lists descended into; stops at the first chunk that overruns.
inline std::vector<riff_node> riff_walk(const std::string& file) {
  std::vector<riff_node> out;
  struct frame {
    uint32_t end;
    int depth;
  };
  std::vector<frame> stack{{uint32_t(file.size()), 0}};
  uint32_t pos = 0;
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  while (!stack.empty()) {
    if (pos + 8 > stack.back().end) {
      pos = stack.back().end;
      stack.pop_back();
      continue;
    }
    riff_node n;
    n.id = file.substr(pos, 4);
    n.offset = pos;
    n.size = bytes_get_u32le(b + pos + 4);
    n.depth = stack.back().depth;
    uint32_t end = pos + 8 + n.size;
    if (end > stack.back().end) break;
    if (n.id == "RIFF" || n.id == "LIST") {
      n.list_type = file.substr(pos + 8, 4);
      out.push_back(n);
      stack.push_back({end + (end & 1), n.depth + 1});
      pos += 12;
    } else {
      out.push_back(n);
      pos = end + (end & 1);
    }
  }
  return out;
}

inline const riff_node* riff_find(const std::vector<riff_node>& nodes, const std::string& id,
                                  int nth = 0) {
  for (const riff_node& n : nodes)
    if ((n.id == id || n.list_type == id) && nth-- == 0) return &n;
  return nullptr;
}

inline uint32_t le32(const std::string& f, size_t pos) {
  return bytes_get_u32le(reinterpret_cast<const uint8_t*>(f.data()) + pos);
}
inline uint16_t le16(const std::string& f, size_t pos) {
  return bytes_get_u16le(reinterpret_cast<const uint8_t*>(f.data()) + pos);
}

// A specification naming `path` (which must fit one).
inline FSSpec spec_for(const std::string& path) {
  FSSpec s{};
  fspath_set(&s, path);
  return s;
}

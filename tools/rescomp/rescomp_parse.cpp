// The source format: see resources/README.md.
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "platform/bytes.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/text_encoding.h"
#include "rescomp.h"

namespace {

// `chars` is the single-quoted form, which serves for resource types and character constants;
// `string` is the double-quoted one.
enum class tok_kind { word, string, chars, colon };

// Both encodings are kept because file paths are used as UTF-8 while resource bytes are Mac Roman.
// `convertible` is looked at only when the Mac Roman form is wanted, so a path may hold characters
// that Mac Roman lacks.
struct token {
  tok_kind kind;
  std::string text;      // a word as written; a string's or chars' bytes in UTF-8
  std::string macroman;  // a string's or chars' bytes in Mac Roman
  bool convertible = true;
};

// How a type takes bare strings in its body.
enum class bare_form { none, list, single_pstring, cstring, cstrings, text };

// bare_string checks a string against this form and close() lays the strings out by it, so a new
// form needs handling in both.
bare_form bare_form_of(ResType type) {
  switch (type) {
    case FOUR_CC("STR#"): return bare_form::list;
    case FOUR_CC("STR "): return bare_form::single_pstring;
    case FOUR_CC("ERRs"):
    case FOUR_CC("MSGs"): return bare_form::cstring;
    case FOUR_CC("TXTs"): return bare_form::cstrings;  // a control's title, then its help
    case FOUR_CC("TEXT"): return bare_form::text;
    default: return bare_form::none;
  }
}

// One integer list keyword and how its values are stored; body_line takes both the permitted range
// and the byte order from here.
struct int_kind {
  const char* name;
  int bytes;
  bool is_signed;
  bool big_endian;
};

constexpr int_kind kIntKinds[] = {
    {"u8", 1, false, false},    {"i8", 1, true, false},     {"u16le", 2, false, false},
    {"u16be", 2, false, true},  {"i16le", 2, true, false},  {"i16be", 2, true, true},
    {"u32le", 4, false, false}, {"u32be", 4, false, true},  {"i32le", 4, true, false},
    {"i32be", 4, true, true},
};

struct attr_word {
  const char* name;
  SInt16 bit;
};

constexpr attr_word kAttrs[] = {
    {"sysheap", resSysHeap}, {"purgeable", resPurgeable}, {"locked", resLocked},
    {"protected", resProtected}, {"preload", resPreload},
};

// A line-by-line state machine. Outside a resource each line goes to header_line, inside one to
// body_line. Items append to current_.data at once, while bare strings wait in strings_ until
// close() lays them out and moves the finished resource to `out_`. An error sets failed_ but
// parsing goes on, so one run can report several problems.
class parser {
 public:
  parser(const std::string& file, const std::string& folder, std::vector<rescomp_resource>* out,
         rescomp_errors* errors)
      : file_(file), folder_(folder), out_(out), errors_(errors) {}

  void run(const std::string& text) {
    // Editors may put a byte-order mark before UTF-8 text.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string line;
    while (std::getline(in, line)) {
      // Counted before blank or faulty lines are skipped, so the numbers in messages stay those of
      // the source.
      ++line_no_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<token> toks;
      // A line that does not tokenize has already been reported; it is dropped whole and leaves
      // open_ as it was.
      if (!tokenize(line, &toks)) continue;
      if (toks.empty()) continue;
      if (open_) {
        body_line(toks, 0);
      } else {
        header_line(toks);
      }
    }
    if (open_) {
      // Reported at the resource's header, since the last line of the source would say little. The
      // unfinished resource is not added to the output.
      error_at(current_.where, "the resource has no 'end'");
      open_ = false;
    }
  }

  bool failed() const { return failed_; }

 private:
  void error(const std::string& message) {
    error_at(file_ + ":" + std::to_string(line_no_), message);
  }
  // Messages go through here, which keeps failed_ in step with the error list: rescomp_parse
  // judges success by that flag, as `errors_` may already hold messages from earlier sources.
  void error_at(const std::string& where, const std::string& message) {
    errors_->push_back(where + ": " + message);
    failed_ = true;
  }

  // Splits a line into tokens; a '#' outside quotes starts a comment.
  bool tokenize(const std::string& s, std::vector<token>* out) {
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == ':') {
        out->push_back({tok_kind::colon, ":", "", true});
        ++i;
      } else if (c == '"' || c == '\'') {
        token t{c == '"' ? tok_kind::string : tok_kind::chars, "", "", true};
        if (!quoted(s, &i, &t)) return false;
        out->push_back(std::move(t));
      } else {
        // A word also ends at a colon, a quote or '#', so these need no blank before them: 128:
        // gives the word 128 and a colon.
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '#' && s[j] != ':' &&
               s[j] != '"' && s[j] != '\'')
          ++j;
        out->push_back({tok_kind::word, s.substr(i, j - i), "", true});
        i = j;
      }
    }
    return true;
  }

  // A quoted literal starting at s[*i]. Text is UTF-8 and becomes Mac Roman; the
  // escapes \\ \" \' \n \r \t \0 and \xHH give single bytes as they are.
  bool quoted(const std::string& s, size_t* i, token* t) {
    char quote = s[*i];
    // Plain characters gather here and are converted together at the next escape or the closing
    // quote, so a multi-byte UTF-8 character is not split. Escaped bytes skip the conversion: \xA5
    // puts the byte A5 into both forms.
    std::string run;
    auto flush = [&] {
      bool lossless = true;
      t->macroman += text_encoding_utf8_to_macroman(run, &lossless);
      if (!lossless) t->convertible = false;
      t->text += run;
      run.clear();
    };
    size_t k = *i + 1;
    while (true) {
      if (k >= s.size()) {
        error(std::string("missing closing ") + quote);
        return false;
      }
      char c = s[k];
      if (c == quote) break;
      if (c != '\\') {
        run.push_back(c);
        ++k;
        continue;
      }
      if (k + 1 >= s.size()) {
        error("a backslash ends the line");
        return false;
      }
      char e = s[k + 1];
      // -1 marks an escape not recognised; 0 cannot, since \0 gives that byte.
      int byte = -1;
      switch (e) {
        case '\\': byte = '\\'; break;
        case '"': byte = '"'; break;
        case '\'': byte = '\''; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        case '0': byte = 0; break;
        case 'x': {
          unsigned v = 0;
          // Both digits must be there and be hexadecimal, or `byte` stays -1 and the escape is
          // refused. The extra 2 added to `k`, with the 2 added after the flush, steps over all
          // four characters of \xHH.
          if (k + 3 < s.size() &&
              std::from_chars(s.data() + k + 2, s.data() + k + 4, v, 16).ptr == s.data() + k + 4) {
            byte = int(v);
            k += 2;
          }
          break;
        }
        default: break;
      }
      if (byte < 0) {
        error(std::string("unknown escape \\") + e + " (use \\\\ \\\" \\' \\n \\r \\t \\0 or \\xHH)");
        return false;
      }
      flush();
      t->macroman.push_back(char(byte));
      t->text.push_back(char(byte));
      k += 2;
    }
    flush();
    *i = k + 1;
    return true;
  }

  // The conversion was done while tokenizing; a loss is reported only here, when the Mac Roman
  // bytes are really needed.
  bool macroman_of(const token& t, std::string* out) {
    if (!t.convertible) {
      error("\"" + t.text + "\" holds a character that Mac Roman lacks");
      return false;
    }
    *out = t.macroman;
    return true;
  }

  // Reads a character constant, or a decimal or 0x word with an optional minus sign. It reports
  // its own errors, so callers need not add one. The result is only coarsely bounded, and each
  // caller checks the range it needs.
  std::optional<long long> number(const token& t) {
    if (t.kind == tok_kind::chars) {
      std::string b;
      if (!macroman_of(t, &b)) return std::nullopt;
      if (b.empty() || b.size() > 4) {
        error("a character constant holds 1 to 4 characters: '" + t.text + "'");
        return std::nullopt;
      }
      long long v = 0;
      // The first character ends up highest: 'AB' is 0x4142, or 16706.
      for (char c : b) v = (v << 8) | uint8_t(c);
      return v;
    }
    if (t.kind != tok_kind::word) {
      error("expected a number");
      return std::nullopt;
    }
    const std::string& w = t.text;
    bool neg = !w.empty() && w[0] == '-';
    size_t start = neg ? 1 : 0;
    int base = 10;
    // The prefix counts only when something follows it. A bare 0x is read as decimal, stops at the
    // x and is refused below.
    if (w.size() > start + 2 && w[start] == '0' && (w[start + 1] == 'x' || w[start + 1] == 'X')) {
      base = 16;
      start += 2;
    }
    unsigned long long v = 0;
    auto r = std::from_chars(w.data() + start, w.data() + w.size(), v, base);
    // The whole word must be used up, so 12ab is an error and not 12. The cap keeps the value
    // small enough to negate safely in a long long.
    if (start >= w.size() || r.ec != std::errc() || r.ptr != w.data() + w.size() ||
        v > (1ull << 32)) {
      error("not a number: " + w);
      return std::nullopt;
    }
    return neg ? -(long long)v : (long long)v;
  }

  // Parses: resource 'TYPE' ID, then an optional name, optional attributes and an optional colon
  // with one item. The fields are built in a local and reach current_ only after they pass their
  // checks, so a bad header opens no resource.
  void header_line(const std::vector<token>& t) {
    if (t[0].kind != tok_kind::word || t[0].text != "resource") {
      error("expected 'resource TYPE ID' to start a resource");
      return;
    }
    rescomp_resource r;
    r.where = file_ + ":" + std::to_string(line_no_);
    std::string type;
    if (t.size() < 3 || t[1].kind != tok_kind::chars) {
      error("expected a resource type in single quotes and an id, like: resource 'STR#' 128");
      return;
    }
    if (!macroman_of(t[1], &type)) return;
    if (type.size() != 4) {
      error("a resource type has four characters: '" + t[1].text + "'");
      return;
    }
    // The first character goes into the high byte, the order in which type_text takes them out
    // again: 'STR#' is 0x53545223.
    r.type = bytes_get_u32be(type.data());
    std::optional<long long> id = t[2].kind == tok_kind::word ? number(t[2]) : std::nullopt;
    if (!id) {
      // When the token was a word, number() has already reported the problem; this avoids a second
      // message.
      if (t[2].kind != tok_kind::word) error("expected a resource id after the type");
      return;
    }
    if (*id < -32768 || *id > 32767) {
      error("a resource id lies between -32768 and 32767: " + t[2].text);
      return;
    }
    r.id = SInt16(*id);
    size_t i = 3;
    if (i < t.size() && t[i].kind == tok_kind::string) {
      if (!macroman_of(t[i], &r.name)) return;
      if (r.name.size() > 255) {
        error("a resource name has at most 255 characters");
        return;
      }
      ++i;
    }
    // Attributes are or-ed together, so their order does not matter and repeating one is harmless.
    // A name must come before them, because this loop takes words only.
    for (; i < t.size() && t[i].kind == tok_kind::word; ++i) {
      const attr_word* a = nullptr;
      for (const attr_word& w : kAttrs)
        if (t[i].text == w.name) a = &w;
      if (!a) {
        error("unknown attribute '" + t[i].text +
              "' (sysheap, purgeable, locked, protected, preload)");
        return;
      }
      r.attrs |= a->bit;
    }
    current_ = std::move(r);
    // Strings and the item count may be left over from a resource that ended in an error, so they
    // are reset with each header.
    strings_.clear();
    items_ = 0;
    open_ = true;
    // Without a colon the resource stays open, and run() sends the following lines to body_line
    // until 'end'.
    if (i == t.size()) return;
    if (t[i].kind != tok_kind::colon || i + 1 == t.size()) {
      error("expected ':' and one body item, or the body on the following lines");
      open_ = false;
      return;
    }
    // The one-line form needs no 'end'. If its item fails, nothing is added to the output, and
    // open_ is cleared either way so that the next line is read as a header.
    if (body_line(t, i + 1)) close();
    open_ = false;
  }

  // One body item from t[from]; false when it was 'end' or an error ended the item.
  bool body_line(const std::vector<token>& t, size_t from) {
    const token& head = t[from];
    size_t argc = t.size() - from - 1;
    // 'end' is recognised only at the start of a line; after a header's colon it falls through to
    // the unknown item error.
    if (head.kind == tok_kind::word && head.text == "end" && from == 0) {
      if (argc) error("nothing may follow 'end'");
      close();
      open_ = false;
      return false;
    }
    if (head.kind == tok_kind::string) {
      if (argc) {
        error("one string per line");
        return false;
      }
      return bare_string(head);
    }
    if (head.kind != tok_kind::word) {
      error("expected a body item (a string, pstring, cstring, text, line, hex, file, pict, movie, "
            "or an integer list such as i16le)");
      return false;
    }
    // Items are written at once but bare strings only in close(), so mixing them would lose their
    // source order. bare_string makes the opposite check.
    if (!strings_.empty()) {
      error("a body holds either bare strings or items, not both");
      return false;
    }
    std::vector<uint8_t>& d = current_.data;
    const std::string& k = head.text;
    // Fetches an item's single argument: as Mac Roman for text that goes into the resource, as
    // UTF-8 for file paths.
    auto one_string = [&](std::string* bytes, bool as_macroman) {
      if (argc != 1 || t[from + 1].kind != tok_kind::string) {
        error("'" + k + "' takes one string");
        return false;
      }
      if (!as_macroman) {
        *bytes = t[from + 1].text;
        return true;
      }
      return macroman_of(t[from + 1], bytes);
    };
    std::string s;
    ++items_;
    if (k == "pstring" || k == "cstring" || k == "text" || k == "line") {
      if (!one_string(&s, true)) return false;
      if (k == "pstring") {
        if (s.size() > 255) {
          error("a pstring has at most 255 characters");
          return false;
        }
        // A length byte comes first, hence the 255 limit: pstring "abc" gives 03 61 62 63.
        d.push_back(uint8_t(s.size()));
      }
      d.insert(d.end(), s.begin(), s.end());
      if (k == "cstring") d.push_back(0);
      // Lines end in a carriage return, the classic Mac OS line ending.
      if (k == "line") d.push_back('\r');
      return true;
    }
    if (k == "hex") {
      for (size_t i = from + 1; i < t.size(); ++i) {
        const std::string& w = t[i].text;
        if (t[i].kind != tok_kind::word || w.size() % 2) {
          error("hex takes pairs of hex digits: " + w);
          return false;
        }
        // Each word must hold an even number of digits, but words may differ in length: hex 4D6F
        // 70 gives the bytes 4D 6F 70.
        for (size_t j = 0; j < w.size(); j += 2) {
          unsigned v;
          auto r = std::from_chars(w.data() + j, w.data() + j + 2, v, 16);
          if (r.ec != std::errc() || r.ptr != w.data() + j + 2) {
            error("hex takes pairs of hex digits: " + w);
            return false;
          }
          d.push_back(uint8_t(v));
        }
      }
      return true;
    }
    if (k == "movie") {
      // movie "image.png" SECONDS
      std::optional<long long> secs =
          argc == 2 && t[from + 1].kind == tok_kind::string && t[from + 2].kind == tok_kind::word
              ? number(t[from + 2])
              : std::nullopt;
      if (!secs) {
        error("'movie' takes a PNG file and its length in seconds");
        return false;
      }
      const std::string& name = t[from + 1].text;
      // A relative path starts from the source's folder, not from the directory the tool runs in.
      const std::string path = !name.empty() && name[0] == '/' ? name : folder_ + "/" + name;
      std::vector<uint8_t> movie;
      std::string why;
      // The range is tested on the signed value first, since -1 cast to uint32_t would become a
      // huge length. `why` is still empty then, which selects the range message below.
      if (*secs < 1 || *secs > 3600 || !rescomp_movie_from_png(path, uint32_t(*secs), &movie, &why)) {
        error(why.empty() ? "a movie lasts 1 to 3600 seconds" : why);
        return false;
      }
      d.insert(d.end(), movie.begin(), movie.end());
      return true;
    }
    if (k == "file" || k == "pict") {
      if (!one_string(&s, false)) return false;
      std::string path = !s.empty() && s[0] == '/' ? s : folder_ + "/" + s;
      if (k == "pict") {
        std::vector<uint8_t> pict;
        std::string why;
        if (!rescomp_pict_from_png(path, &pict, &why)) {
          error(why);
          return false;
        }
        d.insert(d.end(), pict.begin(), pict.end());
        return true;
      }
      std::ifstream f(path, std::ios::binary);
      if (!f) {
        error("cannot read " + path);
        return false;
      }
      d.insert(d.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      return true;
    }
    for (const int_kind& ik : kIntKinds) {
      if (k != ik.name) continue;
      // The limits follow from the width: i8 takes -128 to 127, u16le 0 to 65535. Working in long
      // long keeps the 32-bit shifts from overflowing.
      long long lo = ik.is_signed ? -(1ll << (ik.bytes * 8 - 1)) : 0;
      long long hi = ik.is_signed ? (1ll << (ik.bytes * 8 - 1)) - 1 : (1ll << (ik.bytes * 8)) - 1;
      for (size_t i = from + 1; i < t.size(); ++i) {
        std::optional<long long> v = number(t[i]);
        if (!v) return false;
        if (*v < lo || *v > hi) {
          error(t[i].text + " does not fit " + k + " (" + std::to_string(lo) + " to " +
                std::to_string(hi) + ")");
          return false;
        }
        uint8_t b[4];
        // The cast wraps a negative value to two's complement and the low bytes are then kept: -2
        // as i16be is stored as FF FE.
        uint32_t u = uint32_t(*v);
        if (ik.bytes == 1) b[0] = uint8_t(u);
        if (ik.bytes == 2) ik.big_endian ? bytes_put_u16be(b, uint16_t(u)) : bytes_put_u16le(b, uint16_t(u));
        if (ik.bytes == 4) ik.big_endian ? bytes_put_u32be(b, u) : bytes_put_u32le(b, u);
        d.insert(d.end(), b, b + ik.bytes);
      }
      return true;
    }
    // Takes back the count made before the keyword was known, so a later bare string is not also
    // reported as mixed with items.
    --items_;
    error("unknown body item '" + k + "'");
    return false;
  }

  // Checks one bare string against the form of the resource's type and queues it. It is not
  // written yet, because a 'STR#' begins with the number of its strings.
  bool bare_string(const token& t) {
    bare_form form = bare_form_of(current_.type);
    if (form == bare_form::none) {
      error("a bare string needs a type with a string form ('STR#', 'STR ', 'TEXT', 'TXTs', "
            "'ERRs', 'MSGs'); use pstring, cstring or text");
      return false;
    }
    if (items_) {
      error("a body holds either bare strings or items, not both");
      return false;
    }
    std::string s;
    if (!macroman_of(t, &s)) return false;
    // Both forms store the length in one byte.
    if ((form == bare_form::list || form == bare_form::single_pstring) && s.size() > 255) {
      error("a string of this type has at most 255 characters");
      return false;
    }
    if (form == bare_form::single_pstring && !strings_.empty()) {
      error("'STR ' holds one string");
      return false;
    }
    strings_.push_back(s);
    return true;
  }

  // Lays out any queued strings and hands the resource over. For "ab" and "c", 'STR#' gives 02 00
  // 02 61 62 01 63, 'TXTs' gives 61 62 00 63 00, 'ERRs' and 'MSGs' give 61 62 63 00, and 'TEXT'
  // gives 61 62 63.
  void close() {
    std::vector<uint8_t>& d = current_.data;
    if (!strings_.empty()) {
      switch (bare_form_of(current_.type)) {
        case bare_form::list: {
          uint8_t count[2];
          // The count is little-endian, unlike the type code, which is packed from its first
          // character down.
          bytes_put_u16le(count, uint16_t(strings_.size()));
          d.insert(d.end(), count, count + 2);
          for (const std::string& s : strings_) {
            d.push_back(uint8_t(s.size()));
            d.insert(d.end(), s.begin(), s.end());
          }
          break;
        }
        case bare_form::single_pstring:
          d.push_back(uint8_t(strings_[0].size()));
          d.insert(d.end(), strings_[0].begin(), strings_[0].end());
          break;
        case bare_form::cstring:
        case bare_form::text:
          // Strings are joined with nothing between them, so a long text can be split over lines;
          // a line break must be written as an escape.
          for (const std::string& s : strings_) d.insert(d.end(), s.begin(), s.end());
          if (bare_form_of(current_.type) == bare_form::cstring) d.push_back(0);
          break;
        case bare_form::cstrings:
          for (const std::string& s : strings_) {
            d.insert(d.end(), s.begin(), s.end());
            d.push_back(0);
          }
          break;
        case bare_form::none:
          break;
      }
    } else if (bare_form_of(current_.type) == bare_form::list && items_ == 0) {
      d = {0, 0};  // an empty list still has its count
    }
    out_->push_back(std::move(current_));
    // A move leaves plain fields such as `attrs` behind, so a fresh value is put in place.
    current_ = rescomp_resource();
  }

  std::string file_;
  std::string folder_;
  std::vector<rescomp_resource>* out_;
  rescomp_errors* errors_;
  int line_no_ = 0;
  bool failed_ = false;
  // True between a header and its 'end'; it decides which of the two line parsers gets the next
  // line.
  bool open_ = false;
  rescomp_resource current_;
  // Mac Roman bytes of the bare strings seen so far. In a valid body either this is empty or
  // items_ is 0.
  std::vector<std::string> strings_;
  int items_ = 0;
};

// Quotes a type for messages, converted to UTF-8 because a type may hold Mac Roman characters
// beyond ASCII.
std::string type_text(ResType t) {
  std::string s = "'";
  for (int sh = 24; sh >= 0; sh -= 8) s.push_back(char(t >> sh));
  return text_encoding_macroman_to_utf8(s) + "'";
}

}  // namespace

// Resources that closed properly are appended even when the result is false, so a caller must
// check the result before using the list.
bool rescomp_parse(const std::string& text, const std::string& file, const std::string& folder,
                   std::vector<rescomp_resource>* out, rescomp_errors* errors) {
  parser p(file, folder, out, errors);
  p.run(text);
  return !p.failed();
}

// Runs over the resources of all sources together, so it also finds clashes between files. The
// maps point into `all`, which must not change meanwhile.
bool rescomp_check_unique(const std::vector<rescomp_resource>& all, rescomp_errors* errors) {
  std::map<std::pair<ResType, SInt16>, const rescomp_resource*> by_id;
  std::map<std::pair<ResType, std::string>, const rescomp_resource*> by_name;
  bool ok = true;
  for (const rescomp_resource& r : all) {
    // emplace keeps the first entry, so a third definition is reported against the first and not
    // the second.
    auto [it, fresh] = by_id.emplace(std::make_pair(r.type, r.id), &r);
    if (!fresh) {
      errors->push_back(r.where + ": " + type_text(r.type) + " " + std::to_string(r.id) +
                        " is already defined at " + it->second->where);
      ok = false;
    }
    // Unnamed resources are not compared by name, or two of the same type would clash.
    if (r.name.empty()) continue;
    auto [nit, nfresh] = by_name.emplace(std::make_pair(r.type, r.name), &r);
    if (!nfresh) {
      errors->push_back(r.where + ": " + type_text(r.type) + " \"" +
                        text_encoding_macroman_to_utf8(r.name) + "\" is already named at " +
                        nit->second->where);
      ok = false;
    }
  }
  return ok;
}

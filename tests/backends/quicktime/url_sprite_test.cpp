// The URL a setting links a movie to: relative links and http, https and rtsp
// addresses pass, percent-encoded where a URL may not hold a character as it
// stands; any other scheme (javascript:, file:, data: ...) is refused with a message
// that names the link.
#include <gtest/gtest.h>

#include <string>

#include "backends/quicktime/url_sprite.h"

namespace {

TEST(UrlSpriteLink, LinksPassEncodedOrAreRefused) {
  struct Case {
    std::string typed, written;  // written empty: refused
  } cases[] = {
      {"http://example.com/next.html", "http://example.com/next.html"},
      {"HTTPS://example.com/a?b=c#d", "HTTPS://example.com/a?b=c#d"},
      {"rtsp://media.example.com/movie.mov", "rtsp://media.example.com/movie.mov"},
      {"movies/next part.html", "movies/next%20part.html"},
      {"  next.html \r\n", "next.html"},
      {"page.html?q=\"x\"<y>", "page.html?q=%22x%22%3Cy%3E"},
      {"100% sure.html", "100%25%20sure.html"},
      {"already%20encoded.html", "already%20encoded.html"},
      {"caf\x8E.html", "caf%C3%A9.html"},  // Mac Roman e-acute becomes UTF-8
      {"/absolute/path:with-colon.html", "/absolute/path:with-colon.html"},
      {"javascript:alert(1)", ""},
      {"JavaScript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"data:text/html,hi", ""},
      {"vbscript:msgbox", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(url_sprite_checked_url(c.typed, &why), c.written) << c.typed;
    if (c.written.empty()) {
      EXPECT_FALSE(why.empty()) << c.typed;
    }
  }
  std::string why;
  url_sprite_checked_url("javascript:alert(1)", &why);
  EXPECT_NE(why.find("javascript:alert(1)"), std::string::npos) << why;
  EXPECT_NE(why.find("http, https and rtsp"), std::string::npos) << why;
  EXPECT_EQ(url_sprite_checked_url(std::string(600, 'a'), &why), "");
}

}  // namespace

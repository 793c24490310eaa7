// Web companion files of a QuickTime output: the HTML page that embeds the movie
// in a browser's plug-in, the one-line RTSP reference for a streaming server, and
// the notice movie for players older than QuickTime 4.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// The page for the movie at the path `movie_name` (length-prefixed); `frame` is
// null for one output (its display size) or the largest frame of an alternates
// group. Written when panel (1,20) is on or the group asked for a page.
OSErr qt_media_write_html(ConstStr255Param movie_name, const Rect* frame);
// The page's one line for the movie's leaf at the size given.
std::string qt_media_html_text(const std::string& movie_leaf, SInt16 height, SInt16 width, bool group);
OSErr qt_media_write_rtsp();
void qt_media_write_qt4_movie();
// Text for an HTML attribute: '&', '<', '>', '"' and '\'' as entities.
std::string qt_media_html_escape(const std::string& text);

// 'STR ' resource holding where a browser without the plug-in fetches it.
constexpr SInt16 kPluginPageStr = 9030;

// A movie opened from a file, drawing into a 200 x 200 graphics world, under a
// movie controller placed top left: what the controller tests start from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "movie_fixtures.h"
#include "platform/quicktime/controller.h"
#include "processing/video/gworld.h"

class ControlledMovie : public ::testing::Test {
 protected:
  void open_controlled(const std::string& path) {
    ASSERT_EQ(movie_fixtures::open_movie(path, &movie_), noErr);
    Rect port{0, 0, 200, 200};
    ASSERT_EQ(gworld_create(&port_, &port, 32, nullptr), 0);
    SetMovieGWorld(movie_, port_, nullptr);
    Rect box{0, 0, 120, 160};
    mc_ = NewMovieController(movie_, &box, mcTopLeftMovie);
    ASSERT_NE(mc_, nullptr);
  }
  void TearDown() override {
    if (mc_) DisposeMovieController(mc_);
    if (movie_) DisposeMovie(movie_);
    if (port_) gworld_dispose(&port_);
  }
  Fixed rate() {
    Fixed r = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &r);
    return r;
  }
  Movie movie_ = nullptr;
  GWorldPtr port_ = nullptr;
  MovieController mc_ = nullptr;
};

// What window test fixtures share: the program's frame over the application's
// resources (made once per suite) and each case's fresh start.
#pragma once

#include <string>
#include <vector>

// The window system, the application's resources (their reference number in
// `app_res`, 0 on failure) and the program's frame at `width` x `height`.
void test_open_frame(int width, int height, short* app_res);

// The message boxes a case has met (collected in place of shown).
std::vector<std::string>& test_reports();

// A case's start: the application's resources current, no scripted answers,
// message boxes collected in test_reports() (emptied first) and the preferences
// at their defaults.
void test_begin_window_case(short app_res);

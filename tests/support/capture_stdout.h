/*
 * Runs a callable and returns its stdout text, flushing first so earlier output stays out.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <typename Fn>
std::string captureStdout(Fn&& fn) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

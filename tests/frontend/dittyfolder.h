// A scratch folder that tunedrop's conversion of one file writes into (a
// Wine prefix without the game sends the ditty to the current folder), with
// the conversion's printed text captured.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tunedrop/importditty.h"
#include "support/faultinject.h"
#include "testutil/testutil.h"

class DittyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // no game installation: the ditty goes into the current folder (the
        // Windows registry the tests run with has no game key)
#ifndef _WIN32
        setenv("WINEPREFIX", dir.file("noprefix").c_str(), 1);
#endif
        oldcwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(oldcwd);
        gfault_reset();
    }

    // Converts `name` and captures what it prints.
    int convert(const std::string& name, DITTYSETTINGS settings, std::string& out) {
        ::testing::internal::CaptureStdout();
        int result = importditty(name.c_str(), settings);
        out = ::testing::internal::GetCapturedStdout();
        return result;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testutil::TempDir dir;
    std::filesystem::path oldcwd;
};

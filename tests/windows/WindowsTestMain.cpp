#include <gtest/gtest.h>

#include <cstdio>

#include "app/Application.h"
#include "windows/UnderWine.h"

// The windows' tests with the platform plugin that the program itself uses on Windows.
int main(int argc, char** argv) {
    TApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (const char* wine = WineVersion()) std::printf("Running under wine %s\n", wine);
    return RUN_ALL_TESTS();
}

// Helpers shared by the message-layer tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Support/TestAssert.h"

// Runs stmt and expects it to fail an assertion of the given source name, whatever the line.
#define EXPECT_MSG_ASSERT(stmt, srcFile)                                              \
    do {                                                                              \
        EdAssertCatcher msgCatcher_;                                                  \
        bool msgThrown_ = false;                                                      \
        try {                                                                         \
            stmt;                                                                     \
        } catch (const EdAssertion& a_) {                                             \
            msgThrown_ = true;                                                        \
            EXPECT_EQ(std::string(srcFile), a_.file) << "expression: " << a_.expression; \
        }                                                                             \
        EXPECT_TRUE(msgThrown_) << "no assertion from: " #stmt;                       \
    } while (0)

// Helpers shared by the constant-table and text-rule tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Support/TestAssert.h"

// Runs stmt and expects a broken invariant reported from the source file srcFile.
#define EXPECT_CONST_ASSERT(stmt, srcFile)                                      \
    do {                                                                        \
        EdAssertCatcher edCatcher_;                                             \
        bool edThrown_ = false;                                                 \
        try {                                                                   \
            stmt;                                                               \
        } catch (const EdAssertion& a_) {                                       \
            edThrown_ = true;                                                   \
            EXPECT_EQ(std::string(srcFile), a_.file) << a_.expression;          \
        }                                                                       \
        EXPECT_TRUE(edThrown_) << "no assertion from: " #stmt;                  \
    } while (0)

// Catching broken invariants in tests: a handler that throws instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <string>

struct EdAssertion {
    std::string expression;
    std::string file;
    int line;
};

// While alive, EdAssertFail throws an EdAssertion.
class EdAssertCatcher {
public:
    EdAssertCatcher();
    ~EdAssertCatcher();
};

// Runs stmt and expects it to fail an assertion reported from srcFile (any line), then
// checks the assertion's line with lineCheck.
#define ED_EXPECT_ASSERT_WITH(stmt, srcFile, lineCheck)                             \
    do {                                                                            \
        EdAssertCatcher edCatcher_;                                                 \
        bool edThrown_ = false;                                                     \
        try {                                                                       \
            stmt;                                                                   \
        } catch (const EdAssertion& a_) {                                           \
            edThrown_ = true;                                                       \
            EXPECT_EQ(std::string(srcFile), a_.file) << "expression: " << a_.expression; \
            lineCheck;                                                              \
        }                                                                           \
        EXPECT_TRUE(edThrown_) << "no assertion from: " #stmt;                      \
    } while (0)

// Runs stmt and expects it to fail the assertion at (file, line).
#define EXPECT_ED_ASSERT(stmt, srcFile, srcLine) \
    ED_EXPECT_ASSERT_WITH(stmt, srcFile, EXPECT_EQ((int)(srcLine), a_.line) << "expression: " << a_.expression)

// Runs stmt and expects it to fail an assertion reported from srcFile (any line).
#define EXPECT_ED_ASSERT_IN(stmt, srcFile) ED_EXPECT_ASSERT_WITH(stmt, srcFile, (void)0)

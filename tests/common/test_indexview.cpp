// The index view every kernel addresses its arrays with: the entries it
// reads for each base, and, in the builds that define LDLBOX_CHECK_INDEX
// (Debug and sanitizer builds), an abort naming the subscript and the range
// for a subscript outside the view.
#include <gtest/gtest.h>

#include "base1.h"
#include "indexview.h"
#include "mfview.h"
#include "symview.h"

TEST(IndexView, SubscriptsCountFromTheBase) {
    int a[4] = {10, 11, 12, 13};
    ldlbox::IndexView<int, long, 1> one(a, 4);
    ldlbox::IndexView<const int, int, 0> zero(a, 4);
    EXPECT_EQ(one(1), 10);
    EXPECT_EQ(one(4), 13);
    EXPECT_EQ(zero(0), 10);
    EXPECT_EQ(zero(3), 13);
    one(2) = 21;
    EXPECT_EQ(a[1], 21);
    // The kernels' names for it address the same entries.
    EXPECT_EQ(ldlord::Base1<int>(a, 4)(3), 12);
    EXPECT_EQ(ldlsym::one(a, 4)(4), 13);
    EXPECT_EQ(ldlsym::zero(a, 3)(3), 13);
    EXPECT_EQ(mfview::One<int>(a, 4)(1), 10);
    EXPECT_EQ(mfview::Zero<int>(a, 4)(2), 12);
}

TEST(IndexViewDeathTest, SubscriptOutsideTheViewAbortsInCheckedBuilds) {
#ifndef LDLBOX_CHECK_INDEX
    GTEST_SKIP() << "subscripts are checked only in Debug and sanitizer builds";
#else
    int a[3] = {1, 2, 3};
    ldlbox::IndexView<int, long, 1> one(a, 3);
    ldlbox::IndexView<int, int, 0> zero(a, 3);
    EXPECT_DEATH(one(0), "index 0 outside 1\\.\\.3");
    EXPECT_DEATH(one(4), "index 4 outside 1\\.\\.3");
    EXPECT_DEATH(zero(-1), "index -1 outside 0\\.\\.2");
    EXPECT_DEATH(zero(3), "index 3 outside 0\\.\\.2");
    // A view whose end its routine cannot know still checks the lower end.
    ldlord::Base1<int> open1(a);
    mfview::One<int> open2(a);
    EXPECT_DEATH(open1(0), "index 0 outside 1\\.\\.");
    EXPECT_DEATH(open2(0), "index 0 outside 1\\.\\.");
#endif
}

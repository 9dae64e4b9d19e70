/*
 * Checks that bitmaps load by their exact name, with case significant and no file extension, and
 * that any other name tried here, even an empty one, gives an invalid bitmap.
 */
#include "gui/Resources.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceTest, TabImagesAre16By16) {
    for (const char* name : {"Tools", "Fixing"}) {
        const wxBitmap bitmap = LoadResourceBitmap(name);
        ASSERT_TRUE(bitmap.IsOk()) << name;
        EXPECT_EQ(bitmap.GetSize(), wxSize(16, 16)) << name;
    }
}

TEST(ResourceTest, IconLoads) { EXPECT_TRUE(LoadResourceBitmap("Vornix").IsOk()); }

TEST(ResourceTest, UnknownAndWronglySpelledNamesFail) {
    for (const char* name : {"", "tools", "Fixing.png", "Missing"})
        EXPECT_FALSE(LoadResourceBitmap(name).IsOk()) << name;
}

}  // namespace

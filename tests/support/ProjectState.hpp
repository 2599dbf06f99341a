// Whole-project comparison for tests: take the stand-in project's state
// before, compare after. Everything the host calls can show counts
// (elements with user data, property values and classifications, attributes,
// georeferencing, library, properties, classifications, undo steps).
#pragma once

#include "StandinHost.hpp"

#include <gtest/gtest.h>

namespace TestSupport {

inline Standin::ProjectState ProsjektNaa() {
    return Standin::Host::Instance().project.State();
}

// Use as EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa())).
inline ::testing::AssertionResult SammeProsjekt(const Standin::ProjectState& foer,
                                                const Standin::ProjectState& etter) {
    const std::string forskjell = Standin::Project::FirstDifference(foer, etter);
    if (forskjell.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the project differs in: " << forskjell;
}

} // namespace TestSupport

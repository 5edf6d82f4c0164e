// Tests only: a failure injected into the writing of one private feature of
// the settings tickets, standing in for a document that refuses an element.
// Nothing outside the tests calls it.
#pragma once

#include <string>

namespace zemra::ptprov {

enum class FeatureFault {
  kBuild,   // building the feature's elements fails
  kAttach,  // attaching them fails after its root-level elements went in
};

namespace testing {

// The feature named fails as `where` says in every ticket written until
// the hook is given an empty name.
void InjectFeatureFault(std::string name, FeatureFault where = FeatureFault::kBuild);

}  // namespace testing
}  // namespace zemra::ptprov

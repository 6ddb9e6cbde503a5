#pragma once
// The process's resident set, for checks that a case holds no more than a bound above what
// the process held when the case began.
//
//   const qint64 before = orvanto::test::resetPeakMemory();
//   ... the case ...
//   QVERIFY(orvanto::test::peakMemory() - before < limit);

#include <QtGlobal>

namespace orvanto {
namespace test {

// Starts a new peak at the resident set of now, which it returns in bytes (-1 without the
// figures). Memory freed earlier is handed back first, so that what a case takes shows in the
// peak however much was free.
qint64 resetPeakMemory();
// The largest resident set since resetPeakMemory(), in bytes (-1 without the figures).
qint64 peakMemory();

} // namespace test
} // namespace orvanto

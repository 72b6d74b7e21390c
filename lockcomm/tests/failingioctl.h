#pragma once

// Makes one of the line-settings ioctls fail, for steps a pty never refuses. Every other ioctl of
// the test program goes to the kernel unchanged.
namespace testing_ioctl {

enum class LineRequest { ReadSettings, WriteSettings };

/// The next ioctl of the request fails with error (an errno value).
void FailNext(LineRequest request, int error);

}  // namespace testing_ioctl

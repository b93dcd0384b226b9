// x11_errors.h — inside the platform only: X errors that must not end the program.
#pragma once

namespace nf::platform::toolkit {

// On X11, once SDL's video has started: an X error handler that lets the one harmless error of
// SDL's event wake-ups pass (see x11_errors.cpp) and leaves every other error to the handler
// that was there before. Does nothing on any other video driver.
void PassStrayWakeErrors();

}  // namespace nf::platform::toolkit

#pragma once

namespace mirrow {

// The pupil's "hardwareDecode" choice from the per-user store; absent reads as false.
bool hardwareDecodeEnabled();

} // namespace mirrow

#pragma once
// Stands for the Windows font 宋体 that the style sheets name.

namespace platform {

// Maps the family 宋体 to "Noto Sans CJK SC". Call once after the application object exists.
void installFontSubstitutions();

} // namespace platform

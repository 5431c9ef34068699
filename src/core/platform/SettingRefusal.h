#pragma once

#include <optional>

#include "platform/CommDevice.h"

// The first setting of `asked` that the line did not take, as it reads back (`kept`), in
// words; none when it holds what was asked. A rate within a few per cent of the one asked is
// taken: a UART frame tolerates that much.
std::optional<SettingRefusal> FirstRefusal(const LineSettings& asked, const LineSettings& kept);

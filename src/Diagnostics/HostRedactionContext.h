#pragma once

#include "Diagnostics/SupportRedactor.h"

namespace lumetra {

// This machine's and this user's names as text leaving the machine must not show them: the
// host name (with and without ".local"), the login name and the real name from the password
// database, and the home folder. Reads the system each call; any thread.
RedactionContext hostRedactionContext();

}  // namespace lumetra

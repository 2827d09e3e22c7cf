// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMErrorValue;

// Whether an archive failed to open for want of a password: the archive
// provider's own code, else (older or foreign errors) a description that
// mentions a password, a passphrase, encryption or a data error. Pure; any
// thread.
bool PLMListErrorAsksForArchivePassword(const PLMErrorValue &error);

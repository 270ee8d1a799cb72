#pragma once

/// Runs a "plist-...", "l10n" or "create-types" command of rudi3r_check; -1 when argv names none of them.
int PListCases(int argc, char** argv);

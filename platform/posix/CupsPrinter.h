// Printing through the CUPS client library, loaded only when something is
// printed: a program that never prints neither needs CUPS installed nor pays
// for loading it (and the thirty-odd libraries it brings) at start-up.
//
// The library is libcups.so.2, or the file named by the environment variable
// VEXA_CUPS_LIBRARY when it is set and not empty (read at the first print of
// the process). It is loaded once per process and stays loaded; a load that
// failed is tried again at the next print. POSIX only; one thread at a time.
#pragma once

#include <string>

namespace vexa::platform {

// Sends `pdf` (a whole PDF document) as one job named `title` to the CUPS
// queue `printer` (empty: the server's default destination). Returns once the
// server has accepted the whole document. Throws EnvError: in Portuguese when
// the CUPS client library cannot be loaded (not installed) or lacks a function
// this code calls; with the server's reason when there is no such queue (or
// no default one), the server cannot be reached, or the job is refused.
void PrintPdfWithCups(const std::string& printer, const std::string& title, const std::string& pdf);

}  // namespace vexa::platform

#pragma once

#include <ibase.h>

#include <cstddef>
#include <string>

// When the status vector refuses a file for its on-disk structure (isc_wrong_ods), a Portuguese
// explanation naming the Firebird version that wrote it and the way to list it anyway; otherwise
// empty. Reads only the codes and numbers of the vector (never its texts), at most `length`
// entries.
std::string OdsExplanation(const ISC_STATUS* status, std::size_t length = ISC_STATUS_LENGTH);

// When the status vector refuses a file because another engine has it open
// (isc_already_opened), a Portuguese explanation of which programs can hold it and what to do;
// otherwise empty. Reads only the codes of the vector, at most `length` entries.
std::string HeldExplanation(const ISC_STATUS* status, std::size_t length = ISC_STATUS_LENGTH);

// The room a signature has in a document prepared for signing: the prepared file's
// /Contents is a run of 2 × signature_room hexadecimal zeros between "<" and ">", which the
// signer fills with its DER-encoded signature (the rest stays zeros). The helper that
// prepares the file and the signer that fills it both include this.
#pragma once

#include <cstddef>

namespace pdfhelper {

// Bytes of DER: a detached CMS signature with its signer's certificate chain.
inline constexpr std::size_t signature_room = 16384;

}  // namespace pdfhelper

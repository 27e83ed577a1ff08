// The armour shared by certificates and CRLs: reading one PEM block (or the rest of a stream as DER)
// and writing DER as a PEM block with 64-character lines.
#pragma once
#include <string>

#include "keys/storage_item.h"

namespace bigcommerce {

// Reads at most MaxSize bytes from the stream position (a larger rest fails with seWrongDataFormat
// before anything is read). The first of the labels whose BEGIN line occurs gives the block; the
// stream then stands after its END line. Without a block the bytes read are the DER.
TBytes ReadPEMOrDER(TStream &Stream, const char *const *Labels, int LabelCount, int64_t MaxSize);
// "-----BEGIN <Label>-----", the Base64 text in lines of 64, "-----END <Label>-----", each line ended by
// a line feed.
void WritePEM(TScStorageItem &Item, TStream &Stream, const std::string &Label, const TBytes &Der);

} // namespace bigcommerce

#pragma once

#include "model/wire/BigEndian.h"
#include "model/wire/ChunkHeaders.h"
#include "model/wire/Field.h"
#include "model/wire/LogicalStreams.h"
#include "model/wire/PacketRecords.h"
#include "model/wire/TextChunks.h"
#include "model/wire/TrailingMetadata.h"
#include "model/wire/VideoPayload.h"

// Every structure of the format as a record in namespace wire, each with its
// field places, Decode and Encode (model/wire/). The chunk readers read a
// record's bytes through the stream and decode its fields here; the deep
// scan, the packet search and the repair decode and write through the records.

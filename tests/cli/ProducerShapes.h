#pragma once

// The arrangements of media inside packets that the format's own producers
// wrote and FFmpeg's muxer never does, made from the codec frames of real
// files (read with RealFileShapes): video frames split over packets or
// several to a packet, AAC frames several to a packet behind their lengths
// (vbrs), cook frames interleaved over blocks of packets (genr), and packet
// headers of object version 1. Each returns the file with its packets
// rearranged; Reshape writes it with every size and offset worked out anew.

#include "RealFileShapes.h"

#include <cstdint>

namespace producershapes {

// Every frame of video `stream` (one to a packet, as FFmpeg writes them)
// split into two parts, the second part taking `secondShare` of it; the
// parts' packets carry the frame's time.
realshapes::RealFile SplitVideoFrames(realshapes::RealFile file, std::uint16_t stream, double secondShare = 0.5);

// Every `perPacket` frames of video `stream` in one packet, each behind its
// own header with its length and time.
realshapes::RealFile PackVideoFrames(realshapes::RealFile file, std::uint16_t stream, std::size_t perPacket);

// Every `perPacket` frames of audio `stream` in one packet: the bits of the
// length fields, one length per frame, the frames; the stream header names
// the vbrs interleaver.
realshapes::RealFile VbrsAudio(realshapes::RealFile file, std::uint16_t stream, std::size_t perPacket);

// The frames of a genr-interleaved stream taken out of their blocks and
// interleaved again over blocks of `blockPackets` packets.
realshapes::RealFile Reinterleaved(realshapes::RealFile file, std::uint16_t stream, std::uint16_t blockPackets);

// Every packet header of object version 1: an ASM rule of 0 in place of the
// packet group, its flags as ASM flags.
realshapes::RealFile Version1Packets(realshapes::RealFile file);

}  // namespace producershapes

#pragma once

#include "model/IndexRecord.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

// The copies of an index chunk's records, in the order appended, packed as
// the differences from one record to the next: a writer's records step
// through the file and the recording in like strides, so most take a byte or
// three, and a run of records with the same stride (a constant-rate stream)
// takes one byte for up to 128 of them. A million records would take 12 MB
// as plain copies.
//
// Copies are handed out by value. Reading them in order costs a few
// operations each; reading one by its place decodes from the nearest of the
// marks kept every few hundred records.
class IndexRecordList {
public:
    using Copy = IndexRecord::Copy;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Copy;
        using difference_type = std::ptrdiff_t;
        using reference = Copy;
        using pointer = void;

        Iterator() = default;
        Copy operator*() const { return m_current; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_place == b.m_place; }

    private:
        friend class IndexRecordList;
        // At the first record: reading by place goes through the marks.
        explicit Iterator(const IndexRecordList* list);
        void Load();

        const IndexRecordList* m_list = nullptr;
        std::size_t m_place = 0;  // of the whole list
        std::size_t m_segment = 0;
        std::size_t m_byte = 0;     // the next token of the segment
        std::size_t m_runLeft = 0;  // repeats of m_stride still to come
        Copy m_current{};
        std::int64_t m_stride[3]{};
    };

    void push_back(const Copy& copy);
    // Appends every copy of `later`, taking over its storage.
    void Adopt(IndexRecordList&& later);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Copy operator[](std::size_t i) const;
    Iterator begin() const { return Iterator(this); }
    Iterator end() const;

    std::size_t HeldBytes() const;

private:
    // Where decoding may start: the record at `first` is the next token's.
    struct Mark {
        std::size_t first = 0;
        std::size_t byte = 0;
        Copy before{};  // the record before it, zeros for the first
        std::int64_t stride[3]{};
    };
    // The records appended one after another; adopted lists keep their own.
    struct Segment {
        std::vector<std::uint8_t> bytes;
        std::vector<Mark> marks;
        std::size_t first = 0;  // the place of its first record in the list
        std::size_t count = 0;
        Copy last{};
        std::int64_t stride[3]{};
        bool strided = false;            // a record has been appended: stride holds
        std::size_t openRun = SIZE_MAX;  // the run token that may still grow
        std::size_t nextMark = 0;
    };

    std::vector<Segment> m_segments;
    std::size_t m_count = 0;
};

#pragma once

#include "model/VBHeader.h"

// The "CONT" chunk: title, author, copyright and comment.
class ContentHeader final : public VBHeader {
public:
    ContentHeader(InputStream& input, std::int64_t position);

    const std::string& Title() const { return title; }
    const std::string& Author() const { return author; }
    const std::string& Copyright() const { return copyright; }
    const std::string& Comment() const { return comment; }
    // The lengths stored: 0 where the file has no such text (and the text
    // above is a placeholder for the report).
    std::int32_t TitleLength() const { return titleLength; }
    std::int32_t AuthorLength() const { return authorLength; }
    std::int32_t CopyrightLength() const { return copyrightLength; }
    std::int32_t CommentLength() const { return commentLength; }

    std::string InfoText(TextShown shown = nullptr) const;

protected:
    void CheckHeader() override;
    void ReadFields() override;

private:
    // A 2-byte length, then that many bytes of text, or the placeholder for
    // a length of 0.
    std::string ReadLengthAndText(std::int32_t& length, const char* placeholder);

    std::int32_t titleLength = 0;
    std::string title;
    std::int32_t authorLength = 0;
    std::string author;
    std::int32_t copyrightLength = 0;
    std::string copyright;
    std::int32_t commentLength = 0;
    std::string comment;
};

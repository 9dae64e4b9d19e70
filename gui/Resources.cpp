/*
 * Finds a picture by name in the table built into the program and decodes it.
 */
#include "gui/Resources.h"

#include "gui/ResourceData.h"

#include <wx/image.h>
#include <wx/mstream.h>

wxBitmap LoadResourceBitmap(const wxString& name) {
    // Decoding needs the PNG handler, which wx does not register by itself.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);

    for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& resource = kEmbeddedResources[i];
        if (name != resource.name) continue;
        // The stream reads the embedded bytes in place, without a copy.
        wxMemoryInputStream stream(resource.data, resource.size);
        const wxImage image(stream, wxBITMAP_TYPE_PNG);
        // Bytes that do not decode give an invalid bitmap, as an unknown name does.
        return image.IsOk() ? wxBitmap(image) : wxBitmap();
    }
    return wxBitmap();
}

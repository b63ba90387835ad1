// Constants of the ISAPI protocol shared by the requests that the client writes.
#pragma once

namespace tarnovid::isapi {

// The XML namespace of the ISAPI 2.0 schema, as the xmlns of request bodies.
inline constexpr const char* kNamespace = "http://www.isapi.org/ver20/XMLSchema";

// The metadata descriptor that limits a content search to recordings (by record type).
inline constexpr const char* kRecordTypeDescriptor = "//recordType.meta.std-cgi.com/dataType";
// The same namespace without its data-type path: some recorders find nothing under the
// descriptor above and every recording under this one.
inline constexpr const char* kRecordTypeBare = "//recordType.meta.std-cgi.com";

}  // namespace tarnovid::isapi

// Constants of the ISAPI protocol shared by the requests that the client writes.
#pragma once

namespace tarnovid::isapi {

// The XML namespace of the ISAPI 2.0 schema, as the xmlns of request bodies.
inline constexpr const char* kNamespace = "http://www.isapi.org/ver20/XMLSchema";

// The metadata descriptor that limits a content search to recordings (by record type).
inline constexpr const char* kRecordTypeDescriptor = "//recordType.meta.std-cgi.com/dataType";

}  // namespace tarnovid::isapi

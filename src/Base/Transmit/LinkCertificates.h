#pragma once

#include "src/Base/Transmit/LinkTypes.h"
#include "ssl/SSLTransTypes.h"

namespace Ostrel {

// The part of a link's parameter block that its TLS or DTLS session takes.
inline SSL_TRANS_PARAM CertificatesOf(const LINK_EXT_PARAM& block)
{
    SSL_TRANS_PARAM param = {};
    param.byVerifyMode = block.byVerifyMode;
    param.byCertificateFileType = block.byCertificateFileType;
    param.byPrivateKeyFileType = block.byPrivateKeyFileType;
    param.pUserCertificateFile = block.pUserCertificateFile;
    param.pUserPrivateKeyFile = block.pUserPrivateKeyFile;
    param.pCACertificateFile = block.pCACertificateFile;
    return param;
}

}  // namespace Ostrel

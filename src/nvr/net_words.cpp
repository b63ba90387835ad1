/*
 * Turns a kind of transport failure into one Romanian sentence for the user, and cuts from a URL
 * the host and port that such a sentence names. Both functions work only on their arguments and
 * keep no state, so the text depends on nothing but the failure, the address and the code passed
 * in.
 */
#include "nvr/net_words.h"

namespace tarnovid::net {

std::string words(Failure f, const std::string& hostPort, int detail) {
  // With no address the sentence still reads well, as plain "NVR"; the cases that insert hostPort
  // directly lack this fallback and need it non-empty.
  const std::string at = hostPort.empty() ? std::string("NVR") : "NVR (" + hostPort + ")";
  switch (f) {
    case Failure::badAddress:
      return "adresa NVR lipseste sau nu e buna: scrieti IP-ul sau numele NVR-ului si portul";
    case Failure::nameNotFound:
      return "nu gasesc adresa " + hostPort +
             ": numele nu exista in retea; verificati adresa scrisa sau folositi IP-ul NVR-ului";
    case Failure::refused:
      return at +
             " refuza conexiunea: pe acest port nu asculta nimic; verificati portul (HTTP e de "
             "obicei 80, HTTPS 443) si ca NVR-ul e pornit";
    case Failure::unreachable:
      return "nu ajung la " + at +
             ": adresa nu raspunde in retea; verificati IP-ul, cablul si ca "
             "acest calculator e in aceeasi retea (sau VPN) cu NVR-ul";
    case Failure::timedOut:
      return at +
             " nu raspunde (timp depasit); verificati adresa si portul, ca NVR-ul e pornit "
             "si ca reteaua merge, apoi incercati din nou";
    case Failure::reset:
      return at +
             " a inchis conexiunea fara sa raspunda; verificati portul si casuta HTTPS "
             "(unele porturi cer HTTPS), apoi incercati din nou";
    case Failure::httpsOnPlain:
      return "portul " + hostPort +
             " nu vorbeste HTTPS, ci HTTP: debifati HTTPS sau scrieti portul HTTPS al "
             "NVR-ului (de obicei 443)";
    case Failure::plainOnHttps:
      return "portul " + hostPort + " cere HTTPS: bifati HTTPS si conectati din nou";
    case Failure::tls:
      return "conexiunea HTTPS cu " + at +
             " nu a reusit (certificat sau criptare neacceptate); incercati fara HTTPS, pe "
             "portul HTTP al NVR-ului (de obicei 80)";
    case Failure::brokenAnswer:
      return at +
             " a raspuns ceva ce nu e HTTP; verificati portul (poate e al altui serviciu) si "
             "casuta HTTPS";
    case Failure::cutMidAnswer:
      return "legatura cu " + at + " s-a intrerupt in timpul raspunsului; incercati din nou";
    // Leaves the switch for the general sentence below, the only one that shows `detail`; a value
    // outside the enumerators ends there too.
    case Failure::other:
      break;
  }
  return "legatura cu " + at + " a esuat (eroare " + std::to_string(detail) +
         "); verificati adresa, portul si reteaua, apoi incercati din nou";
}

std::string hostPortOf(const std::string& url) {
  std::size_t start = url.find("://");
  // Without a scheme the whole text is scanned from 0.
  start = start == std::string::npos ? 0 : start + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace tarnovid::net

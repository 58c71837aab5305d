// `quorvia decode`: placeholder until the decoder exists.
#include "tools/DecodeCommand.h"

namespace quorvia {

int RunDecode(const std::vector<std::string> &, std::ostream &, std::ostream &err)
{
    err << "decode: not available yet\n";
    return 2;
}

} // namespace quorvia

#pragma once
// Every credit text the system shows for the dictionary data, in one place.
#include <string>

namespace korvala::data {

class Attribution {
  public:
    Attribution() = delete;

    static const std::string& workTitle();
    static const std::string& creator();
    static const std::string& sourceURL();
    static const std::string& licenceName();
    static const std::string& licenceURL();
    static const std::string& modificationNotice();
    static const std::string& shortCredit();
    static const std::string& thirdPartyNotices();
    static const std::string& fullCredit();
};

}  // namespace korvala::data

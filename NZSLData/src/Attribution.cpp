/*
 * Supplies the credit and licence texts, the longer ones assembled from the shorter. Title and
 * creator feed shortCredit; creator also feeds thirdPartyNotices, and fullCredit joins these
 * notices with the title, source, licence and modification texts. A change to a basic text
 * therefore reaches each text built from it. The calls must stay free of cycles, because
 * re-entering a static's initialiser while it runs is undefined behaviour.
 */
#include "korvala/data/Attribution.hpp"

namespace korvala::data {

// Function-local statics: each text is built once, thread-safely, on first read.
const std::string& Attribution::workTitle() {
    static const std::string value = "New Zealand Sign Language Dictionary";
    return value;
}

const std::string& Attribution::creator() {
    static const std::string value =
        "Deaf Studies Research Unit, Victoria University of Wellington";
    return value;
}

const std::string& Attribution::sourceURL() {
    static const std::string value = "https://www.nzsl.nz";
    return value;
}

const std::string& Attribution::licenceName() {
    static const std::string value =
        "Creative Commons Attribution-NonCommercial-ShareAlike 4.0 International (CC BY-NC-SA 4.0)";
    return value;
}

const std::string& Attribution::licenceURL() {
    static const std::string value = "https://creativecommons.org/licenses/by-nc-sa/4.0/";
    return value;
}

const std::string& Attribution::modificationNotice() {
    static const std::string value =
        "Entry content is unmodified. The dataset has been reformatted and indexed for offline "
        "use in this app.";
    return value;
}

const std::string& Attribution::shortCredit() {
    // The licence's short form is written out here rather than taken from licenceName(), so a
    // change of licence must be made in both places.
    static const std::string value = workTitle() + " © " + creator() + ". CC BY-NC-SA 4.0.";
    return value;
}

const std::string& Attribution::thirdPartyNotices() {
    static const std::string value =
        "Handshape and location diagrams\n© 2011–2017 the diagrams' illustrator; © 2018 " +
        creator() +
        "\n\nFrom the official New Zealand Sign Language Dictionary app for iOS, used under the "
        "MIT licence.";
    return value;
}

const std::string& Attribution::fullCredit() {
    // Calling the other accessors inside the initialiser guarantees that their statics exist
    // before they are joined.
    static const std::string value =
        workTitle() + "\n© " + creator() + "\n\nSource: " + sourceURL() +
        "\nLicence: " + licenceName() + "\n" + licenceURL() + "\n\n" + modificationNotice() +
        "\n\nFree, with no ads, in-app purchases or subscriptions.\n\n" + thirdPartyNotices();
    return value;
}

}  // namespace korvala::data

-- The tables of the sample dictionary, as the published dictionary file has them. The
-- full-text tables and secondary indexes are added when the dictionary is installed.
CREATE TABLE words (
    id INTEGER PRIMARY KEY,
    gloss TEXT NOT NULL,
    minor TEXT,
    maori TEXT,
    picture TEXT,
    video TEXT,
    handshape TEXT,
    location TEXT,
    location_identifier TEXT,
    variant_number INTEGER,
    age_groups TEXT,
    contains_numbers INTEGER NOT NULL DEFAULT 0,
    is_directional INTEGER NOT NULL DEFAULT 0,
    is_fingerspelling INTEGER NOT NULL DEFAULT 0,
    is_locatable INTEGER NOT NULL DEFAULT 0,
    one_or_two_handed INTEGER NOT NULL DEFAULT 0,
    inflection_manner_and_degree INTEGER NOT NULL DEFAULT 0,
    inflection_plural INTEGER NOT NULL DEFAULT 0,
    inflection_temporal INTEGER NOT NULL DEFAULT 0,
    hint TEXT,
    related_to TEXT,
    usage TEXT,
    usage_notes TEXT,
    word_classes TEXT,
    gloss_normalized TEXT,
    minor_normalized TEXT,
    maori_normalized TEXT
);

CREATE TABLE examples (
    word_id INTEGER NOT NULL REFERENCES words(id),
    display_order INTEGER NOT NULL,
    sentence TEXT NOT NULL,
    translation TEXT,
    video TEXT
);

CREATE TABLE videos (
    word_id INTEGER NOT NULL REFERENCES words(id),
    video_type TEXT NOT NULL,
    filename TEXT,
    url TEXT NOT NULL,
    display_order INTEGER
);

CREATE TABLE topics (name TEXT PRIMARY KEY);

CREATE TABLE word_topics (
    word_id INTEGER NOT NULL REFERENCES words(id),
    topic_name TEXT NOT NULL REFERENCES topics(name)
);

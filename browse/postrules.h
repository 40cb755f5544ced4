#pragma once

// The rules that run after every post of a song or sample row: the row takes
// the copied fields of its song (or record) and, for samples, its MPC name, and
// is posted a second time from inside its own after-post event.

class Catalogue;

class PostRules {
public:
    explicit PostRules(Catalogue& catalogue);
    ~PostRules();  // unbinds the handlers that bind() set
    PostRules(const PostRules&) = delete;
    PostRules& operator=(const PostRules&) = delete;

    // Copies SongTitle, DiskID, DiskTitle, Artist and BPM of the sample's song into
    // the posted sample row, forms its MPC name and posts it again.
    void SampleDbfAfterPost();
    // Copies DiskTitle and Artist of the song's record into the posted song row
    // and posts it again.
    void SongDbfAfterPost();

    // Sets SampleDbf.afterPost and SongDbf.afterPost to the two rules. The window
    // binds its own same-named handlers instead, which delegate here.
    void bind();
    void unbind();

    // Set from a rule's start to the nested after-post of its own second post,
    // so that this post does not run the rule again. Shared by both rules.
    bool ISEDIT = false;

private:
    Catalogue& m_catalogue;
    bool m_bound = false;
};

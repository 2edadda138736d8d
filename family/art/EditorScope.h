#pragma once

namespace tamrel::family::art
{

// Held by every open editor: counts it in the art store, which keeps the editor-only
// images while any editor is open.
class EditorScope
{
public:
    EditorScope() noexcept;
    ~EditorScope();

    EditorScope(const EditorScope&) = delete;
    EditorScope& operator=(const EditorScope&) = delete;
};

} // namespace tamrel::family::art

/*
 * Decides on each poll of the framework which tip text to show, and tells the look where that card
 * belongs. getTipFor gathers time, pointer and button state, and tipFor runs them through the
 * policy and shapes the text as a plain, hinted or repeated card. When the framework then places
 * the card, the look calls back into anchorFor, avoidOnFace and faceTint; shownFor, set by tipFor,
 * links the text to its component. A process-wide mouse listener feeds touched, which ends the
 * current card.
 */
#include "loomkit/ui/TooltipCardWindow.h"

#include "loomkit/ui/MouseButtons.h"
#include "loomkit/ui/TooltipText.h"

namespace loomkit::ui
{
namespace
{

// Room kept above and below a slider, both as the anchor's valueBand and around sliders that are
// obstacles.
constexpr float sliderBand = 20.0f;
constexpr float plainAvoidWeight = 1.0f;
constexpr float largeAvoidWeight = 0.35f;
constexpr double largePanelShare = 0.6; // of the face: its contents are the obstacles
constexpr double largeTipShare = 0.12;

// The component's tooltip when it has one it may show now.
juce::String tooltipOf(juce::Component& component)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*>(&component))
        if (!component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

bool isAnchorControl(const juce::Component& c)
{
    return dynamic_cast<const juce::Slider*>(&c) != nullptr || dynamic_cast<const juce::Button*>(&c) != nullptr
           || dynamic_cast<const juce::ComboBox*>(&c) != nullptr;
}

// Wider than isAnchorControl: text editors and labels count as obstacles even without a tooltip,
// but do not mark an anchor as a control.
bool isFaceControl(const juce::Component& c)
{
    return isAnchorControl(c) || dynamic_cast<const juce::TextEditor*>(&c) != nullptr
           || dynamic_cast<const juce::Label*>(&c) != nullptr;
}

double areaOf(const juce::Rectangle<int>& r)
{
    // The cast comes first so the product is formed in double and cannot overflow int.
    return static_cast<double>(r.getWidth()) * r.getHeight();
}

} // namespace

TooltipCardWindow::TooltipCardWindow(juce::Component* parent, int firstDelayMs)
    : juce::TooltipWindow(parent, 0) // the policy decides when a card appears
{
    policy.firstDelayMs = firstDelayMs;
    setOpaque(false);
    setInterceptsMouseClicks(false, false);

    // The hooks capture this, which holds because the look is a member and is detached in the
    // destructor.
    look.anchorFor = [this](const juce::String& text, juce::Point<int> pointer) { return anchorFor(text, pointer); };
    look.avoidFor = [this](juce::Rectangle<int> anchorBounds) { return avoidOnFace(anchorBounds); };
    look.tintFor = [this] { return faceTint(); };
    setLookAndFeel(&look);

    juce::Desktop::getInstance().addGlobalMouseListener(&watch);
}

TooltipCardWindow::~TooltipCardWindow()
{
    // Both links are cut before the members they point to are destroyed, so no mouse event reaches
    // a dead watch and the base component keeps no dangling look.
    juce::Desktop::getInstance().removeGlobalMouseListener(&watch);
    setLookAndFeel(nullptr);
}

juce::String TooltipCardWindow::standardOffHint()
{
    return juce::String::fromUTF8("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2).");
}

void TooltipCardWindow::setTipsEnabled(bool enabled)
{
    // Setting the same value again has no effect, so repeated calls neither hide a card nor make
    // the policy forget its tips.
    if (enabled == tipsEnabled)
        return;
    tipsEnabled = enabled;
    policy.forgetTips(juce::Time::getMillisecondCounter());
    hideTip();
}

bool TooltipCardWindow::isLiveSwitch(const juce::Component& component) const
{
    return switchButton != nullptr && switchButton.getComponent() == &component;
}

juce::String TooltipCardWindow::getTipFor(juce::Component& component)
{
    Moment moment;
    moment.now = juce::Time::getMillisecondCounter();
    moment.pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    moment.pressed = detail::anyMouseButtonDown();

    juce::String lookedUp;
    // The framework's lookup finds nothing while a mouse button is down, so during a press the
    // component's own tip is read instead. With tips off, only the switch button is looked up.
    if (tipsEnabled || isLiveSwitch(component))
        lookedUp = moment.pressed ? tooltipOf(component) : juce::TooltipWindow::getTipFor(component);
    return tipFor(component, lookedUp, moment);
}

juce::String TooltipCardWindow::tipFor(juce::Component& component, const juce::String& lookedUp, const Moment& moment)
{
    const auto now = moment.now;
    // A card becomes visible only some time after its text is returned, so being invisible means
    // closed only once the card has been seen visible. Without cardSeenVisible, the first poll
    // after a new tip could count it as dismissed.
    if (policy.showing)
    {
        if (isVisible())
        {
            cardSeenVisible = true;
        }
        else if (cardSeenVisible)
        {
            // The framework hid the card (a click on it, the pointer left the window).
            policy.close(now);
            policy.stillSinceMs = now;
            cardSeenVisible = false;
        }
    }

    // The permission is checked here again because tipFor is public and can be handed a looked-up
    // text directly.
    const auto raw = tipsEnabled || isLiveSwitch(component) ? lookedUp : juce::String();
    const auto key = detail::tipKey(&component, raw);
    const auto kind = policy.poll(now, moment.pointer, moment.pressed, key);
    if (kind == 0)
    {
        // With no shaped text left, the next tip allowed by the policy is built as new and its
        // variant is chosen again.
        shapedText.clear();
        return {};
    }

    if (shapedText.isNotEmpty() && shapedKey == key)
    {
        // Same tip, maybe a new live value: reshape in place, keep the variant.
        if (raw != shapedRaw)
        {
            shapedText = shapedTipFor(component, raw, shapedVariant);
            shapedRaw = raw;
        }
        return shapedText;
    }

    auto variant = kind == TooltipPolicy::seenBefore ? Variant::repeat : Variant::plain;
    // Only a first-time tip uses up a hint: with hintsLeft at 2, it drops to 1 and the card
    // carries the hint. Repeats and the switch's own tip leave the count alone.
    if (variant == Variant::plain && hintsLeft >= 1 && !isLiveSwitch(component))
    {
        --hintsLeft;
        if (onHintShown)
            onHintShown();
        variant = Variant::offHint;
    }

    shapedText = shapedTipFor(component, raw, variant);
    shapedKey = key;
    shapedRaw = raw;
    shapedVariant = variant;
    cardSeenVisible = false;
    // Must be set before the text is returned, since anchorFor reads it when the framework places
    // this card.
    shownFor = &component;
    return shapedText;
}

void TooltipCardWindow::touched(const juce::MouseEvent& event)
{
    touched(event.eventComponent, juce::Time::getMillisecondCounter());
}

void TooltipCardWindow::touched(juce::Component* component, juce::uint32 now)
{
    auto* parent = getParentComponent();
    // The listener hears the whole process, so events outside this window's parent, such as those
    // in another editor, are ignored. The parent itself counts as inside.
    if (parent == nullptr || component == nullptr || !(component == parent || parent->isParentOf(component)))
        return;

    policy.touch(now, detail::tipKey(component, tooltipOf(*component)));
    shapedText.clear();
    hideTip();
}

juce::String TooltipCardWindow::shapedTipFor(juce::Component& component, const juce::String& raw,
                                             Variant variant) const
{
    // A plain tip keeps its parts as split; the other variants change only the hint or the detail.
    auto parts = detail::splitTip(raw);

    if (variant == Variant::offHint)
    {
        auto* parent = getParentComponent();
        auto* button = switchButton.getComponent();
        const auto switchShowing = [&] {
            if (button == nullptr || parent == nullptr || !parent->isParentOf(button))
                return false;
            // The button's own flag is not enough, as a hidden container hides it too. The
            // isParentOf check above ensures that this walk reaches the parent.
            for (auto* c = button; c != nullptr && c != parent; c = c->getParentComponent())
                if (!c->isVisible())
                    return false;
            return true;
        };

        if (isLiveSwitch(component))
        {
            parts.hint = {};
        }
        else if (switchShowing())
        {
            // A button labelled "Info" gives "The Info key turns these off."; a blank label, or a
            // switch that is not a juce::Button, falls back to "Tips".
            auto label = juce::String("Tips");
            if (auto* b = dynamic_cast<juce::Button*>(button); b != nullptr && b->getButtonText().trim().isNotEmpty())
                label = b->getButtonText().trim();
            parts.hint = "The " + label + " key turns these off.";
        }
        else
        {
            parts.hint = offHintText.isNotEmpty() ? offHintText : standardOffHint();
        }
    }
    else if (variant == Variant::repeat)
    {
        parts.detail = {};
    }

    return detail::cardTextOf(parts);
}

std::optional<TooltipCardLookAndFeel::Anchor> TooltipCardWindow::anchorFor(const juce::String& text,
                                                                          juce::Point<int> pointer) const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return std::nullopt;

    juce::Component* candidate = nullptr;
    // Text starting with cardTextStart belongs to the component tipFor recorded, even if the
    // pointer has moved on. Other text, or a recorded component since deleted, is resolved from
    // the pointer by climbing to the nearest component with a tooltip.
    if (text[0] == detail::cardTextStart && shownFor != nullptr)
    {
        candidate = shownFor.getComponent();
    }
    else
    {
        candidate = parent->getComponentAt(pointer);
        for (; candidate != nullptr && candidate != parent; candidate = candidate->getParentComponent())
            if (auto* client = dynamic_cast<juce::TooltipClient*>(candidate); client != nullptr
                && client->getTooltip().isNotEmpty())
                break;
    }

    if (candidate == nullptr || candidate == parent || !parent->isParentOf(candidate))
        return std::nullopt;

    TooltipCardLookAndFeel::Anchor anchor;
    // getBounds is relative to the candidate's own parent, so the conversion starts there and not
    // at the candidate.
    anchor.bounds = parent->getLocalArea(candidate->getParentComponent(), candidate->getBounds());
    anchor.isControl = isAnchorControl(*candidate);
    anchor.valueBand = dynamic_cast<juce::Slider*>(candidate) != nullptr ? sliderBand : 0.0f;
    return anchor;
}

std::optional<juce::Colour> TooltipCardWindow::faceTint() const
{
    auto* parent = getParentComponent();
    // A visible card is a child of the parent and would colour the snapshot. Below 8 px, the
    // one-eighth scale leaves less than one pixel.
    if (parent == nullptr || isVisible() || parent->getWidth() < 8 || parent->getHeight() < 8)
        return std::nullopt;

    const auto snapshot = parent->createComponentSnapshot(parent->getLocalBounds(), true, 0.125f);
    const juce::Image::BitmapData pixels(snapshot, juce::Image::BitmapData::readOnly);
    double red = 0, green = 0, blue = 0, alpha = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour(x, y);
            const double a = c.getAlpha();
            // Weighted by alpha so transparent areas do not darken the mean: red 200 at alpha 255
            // and red 0 at alpha 85 give 51000 / 340 = 150.
            red += c.getRed() * a;
            green += c.getGreen() * a;
            blue += c.getBlue() * a;
            alpha += a;
        }
    if (alpha <= 0)
        return std::nullopt;
    const auto channel = [alpha](double sum) { return static_cast<juce::uint8>(juce::jlimit(0.0, 255.0, sum / alpha)); };
    return juce::Colour(channel(red), channel(green), channel(blue));
}

std::vector<detail::Avoid> TooltipCardWindow::avoidOnFace(juce::Rectangle<int> anchorBounds) const
{
    std::vector<detail::Avoid> out;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return out;

    visitForAvoids(*parent, anchorBounds, areaOf(parent->getLocalBounds()), out);
    if (extraAvoids)
        for (auto& a : extraAvoids())
            out.push_back(a);
    return out;
}

// Collects obstacles in the window parent's coordinates, whatever the depth. The parent is used
// unchecked, so callers must have one, as avoidOnFace ensures.
void TooltipCardWindow::visitForAvoids(const juce::Component& component, juce::Rectangle<int> anchorBounds,
                                       double faceArea, std::vector<detail::Avoid>& out) const
{
    auto* parent = getParentComponent();
    for (auto* child : component.getChildren())
    {
        if (child == this || !child->isVisible() || child->getWidth() == 0 || child->getHeight() == 0)
            continue;

        const auto r = parent->getLocalArea(&component, child->getBounds());
        // On a 1000 by 600 face, a child of 360000 square pixels or more is only searched, even if
        // it is a control or has a tooltip; otherwise it would block nearly every position.
        if (areaOf(r) >= largePanelShare * faceArea)
        {
            visitForAvoids(*child, anchorBounds, faceArea, out); // a big panel: its contents are the obstacles
            continue;
        }
        // The anchor is no obstacle to its own card, and its children are skipped with it.
        if (r == anchorBounds)
            continue;

        if (isFaceControl(*child))
        {
            auto area = r.toFloat();
            // A slider at y 100 with height 40 blocks from 80 to 160.
            if (dynamic_cast<const juce::Slider*>(child) != nullptr)
                area = { area.getX(), area.getY() - sliderBand, area.getWidth(),
                         std::max(area.getHeight() + 2 * sliderBand, 0.0f) };
            out.push_back({ area, plainAvoidWeight });
        }
        else if (auto* client = dynamic_cast<juce::TooltipClient*>(child); client != nullptr
                 && client->getTooltip().isNotEmpty())
        {
            // Large tooltip areas weigh less: on a 600000 square pixel face the limit is 72000, so
            // 400 by 200 gets 0.35 while exactly 72000 still gets 1.
            out.push_back({ r.toFloat(), areaOf(r) > largeTipShare * faceArea ? largeAvoidWeight : plainAvoidWeight });
        }
        else
        {
            visitForAvoids(*child, anchorBounds, faceArea, out);
        }
    }
}

} // namespace loomkit::ui

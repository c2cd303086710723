#include "HoldingDeviceManager.h"

// Passes everything on to the type it wraps, and its notifications to its own listeners (the framework's
// handler among them) unless the manager holds them.
class HoldingDeviceManager::HeldType final : public juce::AudioIODeviceType,
                                             private juce::AudioIODeviceType::Listener
{
public:
    HeldType (HoldingDeviceManager& m, std::unique_ptr<juce::AudioIODeviceType> t)
        : AudioIODeviceType (t->getTypeName()), manager (m), type (std::move (t))
    {
        type->addListener (this);
    }

    ~HeldType() override { type->removeListener (this); }

    void scanForDevices() override { type->scanForDevices(); }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return type->getDeviceNames (wantInputNames);
    }

    int getDefaultDeviceIndex (bool forInput) const override { return type->getDefaultDeviceIndex (forInput); }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return type->getIndexOfDevice (device, asInput);
    }

    bool hasSeparateInputsAndOutputs() const override { return type->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        return type->createDevice (outputName, inputName);
    }

    // A held notification, unless a hold has begun again.
    void deliverHeld()
    {
        if (held && ! manager.isHolding())
            deliver();
    }

private:
    void audioDeviceListChanged() override
    {
        if (manager.isHolding())
            held = true;
        else
            deliver();
    }

    void deliver()
    {
        held = false;

        // Asked first: when this type has no device left, the framework's handler moves on to another.
        const auto wasCurrent = manager.getCurrentDeviceTypeObject() == this;
        callDeviceChangeListeners();

        if (wasCurrent && manager.onDeviceListChanged)
            manager.onDeviceListChanged();
    }

    HoldingDeviceManager& manager;
    std::unique_ptr<juce::AudioIODeviceType> type;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (HeldType)
};

//==============================================================================
HoldingDeviceManager::~HoldingDeviceManager()
{
    cancelPendingUpdate();
}

void HoldingDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> systemTypes;
    AudioDeviceManager::createAudioDeviceTypes (systemTypes);

    while (! systemTypes.isEmpty())
        types.add (new HeldType (*this, std::unique_ptr<juce::AudioIODeviceType> (systemTypes.removeAndReturn (0))));
}

void HoldingDeviceManager::addHeldDeviceType (std::unique_ptr<juce::AudioIODeviceType> type)
{
    if (type != nullptr)
        addAudioDeviceType (std::make_unique<HeldType> (*this, std::move (type)));
}

void HoldingDeviceManager::endHold()
{
    // Never delivered here: the start that held them is still on the stack.
    if (--holds == 0)
        triggerAsyncUpdate();
}

void HoldingDeviceManager::handleAsyncUpdate()
{
    // Delivered inside a hold that began since: its end posts this again.
    if (isHolding())
        return;

    for (auto* type : getAvailableDeviceTypes())
        if (auto* held = dynamic_cast<HeldType*> (type))
            held->deliverHeld();

    if (onHoldsEnded)
        onHoldsEnded();
}

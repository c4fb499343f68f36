#pragma once
// A private registry and data folder, and an empty settings cache.

#include "app/cfg.h"
#include "registry_fixture.h"

class SettingsTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        app::cfg().reset();
    }
    void TearDown() override
    {
        app::cfg().reset();
        RegistryTest::TearDown();
    }
};

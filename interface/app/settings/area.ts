// The settings area's part of the shell: the Settings dialog by the menu, at the user's or the
// repository's scope, or at the shortcuts.
import type { Area } from '../shell/areas'
import SettingsDialogs from './SettingsDialogs.vue'
import { openSettings } from './settingsOpening'

export const settingsArea: Area = {
  menu: {
    settings: () => openSettings('user'),
    'repository-settings': () => openSettings('repository'),
    shortcuts: () => openSettings('user', 'shortcuts'),
  },
  dialogs: SettingsDialogs,
}

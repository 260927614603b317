// The support area's part of the shell: About, Report a Problem and the update check by the menu.
import type { Area } from '../shell/areas'
import SupportDialogs from './SupportDialogs.vue'
import { aboutOpen, supportOpen } from './supportOpening'
import { updateStore } from './updateStore'

export const supportArea: Area = {
  menu: {
    about: () => { aboutOpen.value = true },
    support: () => { supportOpen.value = true },
    'check-for-updates': () => void updateStore.check('aloud'),
  },
  dialogs: SupportDialogs,
}

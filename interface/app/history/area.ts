// The history area's part of the shell: tags, the reflog and blame by the menu.
import type { Area } from '../shell/areas'
import { shellStore as store } from '../shell/shellStore'
import HistoryDialogs from './HistoryDialogs.vue'
import { reflogOpen, tagsOpen } from './historyDialogs'

export const historyArea: Area = {
  menu: {
    tags: () => { if (store.current.value) tagsOpen.value = true },
    reflog: () => { if (store.current.value) reflogOpen.value = true },
    blame: () => { if (store.focus.value) store.blame.value = !store.blame.value },
  },
  dialogs: HistoryDialogs,
}

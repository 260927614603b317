// The changes area's part of the shell: committing, and going on with or abandoning a stopped
// operation, by the menu.
import type { Area } from '../shell/areas'
import { shellStore } from '../shell/shellStore'
import ChangesDialogs from './ChangesDialogs.vue'
import { changesStore as changes } from './changesStore'

export const changesArea: Area = {
  menu: {
    commit: () => void changes.commit(false),
    'commit-and-push': () => void changes.commit(true),
    'continue-operation': () => {
      if (shellStore.snapshot.value?.stopped) void changes.runStopped('continue')
    },
    'abort-operation': changes.askAbort,
  },
  dialogs: ChangesDialogs,
}

// Runs the automatic update check once each time the signed-in layout appears.
import { useEffect } from "react";

import { runAutomaticCheck } from "./updates-bridge";

export function useAutomaticUpdateCheck(): void {
  useEffect(() => {
    void runAutomaticCheck();
  }, []);
}

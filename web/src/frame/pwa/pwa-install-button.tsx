// PWAInstallButton: the header's "Installer l'app". With a browser offer it shows the browser's
// prompt; without one it explains how to install Brindle in this browser.
import { Download } from "lucide-react";
import { useMemo, useState } from "react";

import { isDesktop } from "@/lib/bridge";
import { Dialog, DialogContent } from "@/ui/dialog";

import { browserFamily, installInstructions } from "./browser-family";
import { runsInstalled, useInstallOffer } from "./use-install-offer";

export function PWAInstallButton() {
  const { offer, prompt } = useInstallOffer();
  const [accepted, setAccepted] = useState(false);
  const [open, setOpen] = useState(false);
  const instructions = useMemo(() => installInstructions(browserFamily(navigator.userAgent)), []);
  // The desktop application is installed already.
  if (isDesktop() || runsInstalled() || accepted) return null;

  const click = () => {
    if (!offer) return setOpen(true);
    void prompt().then((outcome) => setAccepted(outcome === "accepted"));
  };
  return (
    <>
      <button type="button" onClick={click} className="inline-flex h-8 items-center gap-2 border px-3 text-xs hover:bg-accent">
        <Download className="h-3.5 w-3.5" aria-hidden="true" />
        Installer l'app
      </button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent title={instructions.title}>
          <div className="space-y-1 text-sm">
            {instructions.lines.map((line, i) => (line ? <p key={i}>{line}</p> : <div key={i} className="h-2" />))}
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}

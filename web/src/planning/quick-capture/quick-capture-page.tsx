// /quick-capture: the capture form alone, outside the signed-in layout. Opened as its own small
// window (?window=1, the desktop's shortcut), closing the form closes the window.
import { useEffect, useState } from "react";

import { queryParam } from "@/lib/navigation";
import { CenteredPage } from "@/ui/card";
import { PageSpinner } from "@/ui/spinner";

import { CaptureForm, type CaptureType } from "./capture-form";

function readType(): CaptureType {
  return queryParam("type") === "note" ? "note" : "task";
}

export function QuickCapturePage() {
  const [type, setType] = useState<CaptureType | null>(null);
  useEffect(() => {
    setType(readType());
    const follow = () => setType(readType());
    window.addEventListener("popstate", follow);
    return () => window.removeEventListener("popstate", follow);
  }, []);
  if (!type) return <PageSpinner text="Loading..." />;
  const ownWindow = queryParam("window") === "1";
  return (
    <CenteredPage>
      <CaptureForm key={type} type={type} onClose={ownWindow ? () => window.close() : undefined} />
    </CenteredPage>
  );
}

// The notification card: whether notifications can be shown, and in a browser the button that asks
// it. Due reminders themselves are delivered by the core, whatever page is open. In the desktop
// window the core shows them through the desktop's own notification service, which asks no page
// for leave: the card says they are on and offers nothing to allow.
import { Bell, BellOff, BellRing } from "lucide-react";
import { useState } from "react";

import { isDesktop } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

type Permission = "unsupported" | NotificationPermission;

function currentPermission(): Permission {
  return typeof Notification === "undefined" ? "unsupported" : Notification.permission;
}

export function NotificationCard() {
  const [permission, setPermission] = useState<Permission>(currentPermission);

  const ask = async () => {
    const answer = await Notification.requestPermission().catch(() => "denied" as const);
    setPermission(answer);
    if (answer === "granted") toast.success("Notifications activées avec succès");
    else if (answer === "denied") toast.error("Permission refusée");
  };

  if (isDesktop())
    return (
      <Notice icon={<BellRing className="h-5 w-5 text-green-600" />} tone="border-green-300 bg-green-50 dark:bg-green-950" title="Notifications activées">
        Vos rappels et la fin de vos sessions Pomodoro s'affichent dans les notifications de votre bureau
      </Notice>
    );
  if (permission === "unsupported")
    return (
      <Notice icon={<BellOff className="h-5 w-5" />} tone="border-muted" title="Notifications non disponibles">
        Votre navigateur ne supporte pas les notifications push
      </Notice>
    );
  if (permission === "denied")
    return (
      <Notice icon={<BellOff className="h-5 w-5 text-yellow-600" />} tone="border-yellow-300 bg-yellow-50 dark:bg-yellow-950" title="Notifications bloquées">
        Vous avez refusé les notifications. Pour les activer, modifiez les paramètres de votre navigateur.
      </Notice>
    );
  if (permission === "granted")
    return (
      <Notice icon={<BellRing className="h-5 w-5 text-green-600" />} tone="border-green-300 bg-green-50 dark:bg-green-950" title="Notifications activées">
        Vous recevrez des rappels pour vos tâches importantes
      </Notice>
    );
  return (
    <Notice icon={<Bell className="h-5 w-5 text-blue-600" />} tone="border-blue-300 bg-blue-50 dark:bg-blue-950" title="Activer les notifications">
      Recevez des rappels pour ne jamais oublier vos tâches importantes
      <Button fit className="mt-3" onClick={() => void ask()}>
        Autoriser les notifications
      </Button>
    </Notice>
  );
}

function Notice({ icon, tone, title, children }: { icon: React.ReactNode; tone: string; title: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className={`flex gap-3 border p-4 ${tone}`}>
      {icon}
      <div className="text-sm">
        <p className="font-semibold">{title}</p>
        <div className="text-muted-foreground">{children}</div>
      </div>
    </section>
  );
}
